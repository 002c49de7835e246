#pragma once
// Print preview of a document in the system's one layout: the pages the user sees are the
// pages that print and the pages of the PDF. From the preview the user prints (or prints to a
// PDF file with the printer dialog).
#include "doc/docx.h"

#include <QString>

class QPrinter;
class QWidget;

// Paints every page of the layout on the printer, scaled to its resolution; false when the
// printer cannot be painted on.
bool printlayout(const doc::Layout& layout, QPrinter* printer);
// Shows the modal print preview of a document.
void showdocpreview(const doc::Document& document, const QString& title, QWidget* parent = nullptr);
