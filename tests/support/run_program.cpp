// SPDX-License-Identifier: MIT
#include "run_program.h"

#include <grp.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

ProgramRun RunProgram(const std::vector<std::string>& argv, const std::function<void()>& prepare) {
    int errors[2], out[2];
    if (::pipe(errors) != 0) return {};
    if (::pipe(out) != 0) {
        ::close(errors[0]);
        ::close(errors[1]);
        return {};
    }
    // Made before the fork: another thread may hold the allocator's lock at
    // that moment, and the child has only this thread to let it go.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(errors[1], STDERR_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        for (const int fd : {errors[0], errors[1], out[0], out[1]}) ::close(fd);
        if (prepare) prepare();
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(errors[1]);
    ::close(out[1]);
    ProgramRun run;
    // Both pipes at once, so that neither fills while the other is read.
    std::thread reader([&] { run.out = ReadAll(out[0]); });
    run.errors = ReadAll(errors[0]);
    reader.join();
    ::close(errors[0]);
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakKb = usage.ru_maxrss;
    return run;
}

bool HoldsForAnUnprivilegedUser(const std::function<bool()>& check) {
    if (::geteuid() != 0) return check();
    const pid_t child = ::fork();
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
