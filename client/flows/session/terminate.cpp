#include "client/flows/session/terminate.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace {
bool terminating = false;
std::function<void()> terminateaction;
} // namespace

void requestterminate() {
    terminating = true;
    if (terminateaction) {
        terminateaction();
        return;
    }
    // exit() rather than quit(): quit() would first ask every window to close, and the main
    // window answers a close request with its own question.
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

bool terminaterequested() {
    return terminating;
}

void resetterminate() {
    terminating = false;
}

void setterminateaction(std::function<void()> action) {
    terminateaction = std::move(action);
}
