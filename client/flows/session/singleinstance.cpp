#include "client/flows/session/singleinstance.h"

#include "ui/port.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

std::string TSingleInstance::lockpath(const std::string& name) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) {
        struct stat st {};
        if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode))
            return std::string(runtime) + "/" + name + ".lock";
    }
    // /tmp is shared by all users: the user id keeps one user's lock from blocking another.
    return "/tmp/" + name + "-" + std::to_string(::getuid()) + ".lock";
}

TSingleInstance::TSingleInstance(std::string path) : path_(std::move(path)) {}

TSingleInstance::~TSingleInstance() {
    if (fd_ >= 0) ::close(fd_);
}

bool TSingleInstance::acquire() {
    if (fd_ >= 0) return true;
    // O_NOFOLLOW: a link planted at the lock path must not make us open another file.
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

bool checksingleinstance(TSingleInstance& lock) {
    if (lock.acquire()) return true;
    ui::port().message("Ravelmark(pelrun进程)已运行!", "警告", ui::Icon::Warning, ui::Ok);
    return false;
}
