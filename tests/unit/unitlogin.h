#pragma once
// Logging a unit user in on a test installation the way the login does: the unit's tables made
// where they are missing, the working tables laid out, the session recorded.
#include "client/flows/session/loginflow.h"
#include "common/session.h"
#include "common/udbmodel.h"

#include <gtest/gtest.h>

namespace unit_testing {

inline ::testing::AssertionResult logunitin(Tdbmodule& module, const TLoginSession& s) {
    TDbLoginData data(module);
    const auto missing = data.missingunittables(s.dwtablepre);
    if (!missing.empty() && !data.copyunittables(s.dwtablepre, missing))
        return ::testing::AssertionFailure() << "the unit's tables of " << s.dwtablepre
                                             << " could not be made";
    data.prepretable(s);
    LoginSession = s;
    return ::testing::AssertionSuccess();
}

} // namespace unit_testing
