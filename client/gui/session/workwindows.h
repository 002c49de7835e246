#pragma once
// The unit window the main window opens as a maximised child for a unit user (a frame); the
// discipline application form is client/gui/form/ufrmxxtb.h.
#include <QWidget>

class TfrmxkImp : public QWidget {
    Q_OBJECT
public:
    explicit TfrmxkImp(QWidget* parent = nullptr);
};
