#pragma once
// The port of the programs: real Qt message boxes and file choosers, modal over the active
// window. Needs a QApplication.
#include "ui/port.h"

class QWidget;

namespace ui {

class QtPort : public Port {
public:
    Button message(const std::string& text, const std::string& caption, Icon icon,
                   int buttons) override;
    std::string chooseFolder(const std::string& caption, const std::string& initial) override;
    std::string openFileName(const std::string& caption, const std::string& dir,
                             const std::string& filter) override;
    std::string saveFileName(const std::string& caption, const std::string& dir,
                             const std::string& filter) override;
    std::vector<std::string> openFileNames(const std::string& caption, const std::string& dir,
                                           const std::string& filter) override;
    // Plain Qt input dialogs; the client overrides them with its own windows.
    std::optional<std::string> getInputInfo(const std::string& prompt) override;
    bool openFile(const std::string& path) override;
    std::optional<CenterAccount> askCenterAccount(const std::string& caption,
                                                  const std::string& account) override;

protected:
    // The window a modal box belongs to: the active window, if any.
    static QWidget* owner();
};

} // namespace ui
