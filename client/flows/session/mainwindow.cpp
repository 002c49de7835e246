/*
 * Maps the session's user level to a caption suffix and a work window; "3" means discipline, "2"
 * or "02" means unit.
 */
#include "client/flows/session/mainwindow.h"

std::string maincaption(const std::string& caption, const std::string& yhlx) {
    if (yhlx.empty() || caption.find("用户") != std::string::npos) return caption;
    return caption + (yhlx == "3" ? "（学科用户）" : "（单位用户）");
}

TWorkWindow workwindowfor(const std::string& yhlx) {
    if (yhlx == "2" || yhlx == "02") return TWorkWindow::Unit;
    if (yhlx == "3") return TWorkWindow::Form;
    return TWorkWindow::None;
}
