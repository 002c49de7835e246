#include "tools/pelunit/pelunit.h"

#include <QGuiApplication>

#include <cstdlib>

int main(int argc, char** argv) {
    // Narratives, sheets and reports are laid out with the fonts of a (screenless) GUI
    // application.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    return pelunit::run(args);
}
