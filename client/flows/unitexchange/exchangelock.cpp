/*
 * Wraps a TSingleInstance on a lock file in dwworkdb; acquire and held pass straight to it, and
 * acquireorinform adds the busy message when acquire fails.
 */
#include "client/flows/unitexchange/exchangelock.h"

#include "client/flows/session/singleinstance.h"
#include "client/flows/unit/unitcontext.h"
#include "ui/port.h"

namespace unitexchange {

// workdir ends in "/", so "/x/dwworkdb/" gives "/x/dwworkdb/.exchange.lock", a hidden file inside
// that folder.
std::string ExchangeLock::lockpath(const std::string& workdir) {
    return workdir + ".exchange.lock";
}

ExchangeLock::ExchangeLock(const std::string& workdir)
    : lock_(std::make_unique<TSingleInstance>(lockpath(workdir))) {}

ExchangeLock::ExchangeLock(const unit::UnitContext& ctx) : ExchangeLock(ctx.workdir) {}

ExchangeLock::~ExchangeLock() = default;

bool ExchangeLock::acquire() {
    return lock_->acquire();
}

bool ExchangeLock::held() const {
    return lock_->held();
}

bool acquireorinform(ExchangeLock& lock) {
    if (lock.acquire()) return true;
    ui::port().message(kExchangeBusy, "提示", ui::Icon::Information, ui::Ok);
    return false;
}

} // namespace unitexchange
