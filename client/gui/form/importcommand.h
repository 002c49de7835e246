#pragma once
// The application form's 导 入 buttons - bitImp1 on the general row bar, btImp on the bar of
// page Ⅳ - shown on the lists that can be filled from a workbook: btImpClick opens the window
// 数据信息导入 (TfrmExcelImp) on the current list and, when the user asks, the error list.
class Tfrmxxtb;

void attachimportcommand(Tfrmxxtb& form);
void btImpClick(Tfrmxxtb& form);
