#pragma once
// Printing a document in the system's one layout: the pages the user sees in a preview are the
// pages that print and the pages of the PDF.
#include "doc/docx.h"

#include <QString>

class QPrinter;

// Paints every page of the layout on the printer, scaled to its resolution; false when the
// printer cannot be painted on.
bool printlayout(const doc::Layout& layout, QPrinter* printer);
