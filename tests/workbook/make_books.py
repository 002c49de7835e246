#!/usr/bin/python3
# The workbooks of the reader tests that openpyxl writes: make_books.py OUTDIR
import datetime, os, sys
import openpyxl
from openpyxl.utils.datetime import CALENDAR_MAC_1904

out = sys.argv[1]


def listbook(path, formula):
    """Every kind of value, as a list of the form would hold them. `formula` puts a formula
    saved without its value into F3 (LibreOffice would compute it when saving again)."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "清单"
    ws.append(["序号", "名称", "时间", "经费", "是否", "说明"])
    ws.append([1, "北京大学", datetime.date(2007, 5, 1), 0.1 + 0.2, True, "0012"])
    ws.append([2, "  带空格  ", datetime.datetime(2008, 3, 4, 5, 6, 7), 1234567.5, False,
               "=A2+1" if formula else "第二"])
    ws.append([])
    ws.append([4, None, datetime.date(1900, 3, 1), 1e20 if formula else 1e15, None, "行\n二"])
    ws["D3"].number_format = "#,##0"
    ws["D2"].number_format = "0.00%"
    ws["C5"].number_format = 'yyyy"年"m"月"'
    ws["G7"] = -0.000001
    ws.merge_cells("A8:A9")
    ws.merge_cells("B8:C8")
    ws["A8"] = "合并"
    wb.create_sheet("第二页")["B2"] = "第二"
    if formula:
        wb.create_chartsheet("图表")
    wb.save(path)


listbook(os.path.join(out, "kinds.xlsx"), True)
# What LibreOffice must save back alike (no formulas: it would compute them).
listbook(os.path.join(out, "plain.xlsx"), False)

# The 1904 date system.
wb = openpyxl.Workbook()
wb.epoch = CALENDAR_MAC_1904
wb.active.append([datetime.date(1904, 1, 1), datetime.date(2009, 12, 31)])
wb.save(os.path.join(out, "mac1904.xlsx"))

# Dates written as ISO text cells.
wb = openpyxl.Workbook(iso_dates=True)
wb.active.append([datetime.date(2009, 5, 1), datetime.datetime(2009, 5, 1, 8, 30)])
wb.save(os.path.join(out, "iso.xlsx"))
