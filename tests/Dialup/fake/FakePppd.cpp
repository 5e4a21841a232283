// A stand-in for pppd in the tests: records how it was started, reads the password from the
// descriptor named by "passwordfd", writes the lines pppd writes and its pid file, and ends
// with a chosen status or on a signal.
//   FAKE_PPPD_RECORD  file for the record: "arg:", "env:", "fd:" (open at start), "password:"
//   FAKE_PPPD_PIDDIR  where ppp-<FAKE_PPPD_LINKNAME>.pid goes
//   FAKE_PPPD_IF      the interface name (ppp0)
//   FAKE_PPPD_MODE    "up": comes up and waits for SIGTERM (status 5), SIGUSR1 (a hang-up,
//                     status 16) or SIGUSR2 (status FAKE_PPPD_EXIT); "fail": ends before an
//                     address with FAKE_PPPD_EXIT
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string Env(const char* name, const char* fallback) {
    const char* v = getenv(name);
    return v && *v ? v : fallback;
}

void Say(const char* line) {
    printf("%s\n", line);
    fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> fds;
    if (DIR* d = opendir("/proc/self/fd")) {
        for (dirent* e; (e = readdir(d));) {
            if (e->d_name[0] != '.' && atoi(e->d_name) != dirfd(d)) fds.push_back(atoi(e->d_name));
        }
        closedir(d);
    }
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2}) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, nullptr);

    std::string password;
    bool havePassword = false;
    for (int i = 1; i + 1 < argc; ++i) {
        if (strcmp(argv[i], "passwordfd") == 0) {
            const int fd = atoi(argv[i + 1]);
            char buf[256];
            ssize_t r;
            while ((r = read(fd, buf, sizeof buf)) > 0) password.append(buf, r);
            havePassword = r == 0;
            close(fd);
        }
    }
    const std::string record = Env("FAKE_PPPD_RECORD", "");
    if (!record.empty()) {
        FILE* f = fopen((record + ".tmp").c_str(), "w");
        if (f) {
            for (int i = 0; i < argc; ++i) fprintf(f, "arg:%s\n", argv[i]);
            for (char** e = environ; *e; ++e) fprintf(f, "env:%s\n", *e);
            for (int fd : fds) fprintf(f, "fd:%d\n", fd);
            if (havePassword) fprintf(f, "password:%s\n", password.c_str());
            fclose(f);
            rename((record + ".tmp").c_str(), record.c_str());
        }
    }

    const std::string ifname = Env("FAKE_PPPD_IF", "ppp0");
    const std::string pidFile = Env("FAKE_PPPD_PIDDIR", "/nonexistent") + "/ppp-" +
                                Env("FAKE_PPPD_LINKNAME", "quorvel-dialer") + ".pid";
    const int code = atoi(Env("FAKE_PPPD_EXIT", "0").c_str());
    Say("Serial connection established.");
    if (Env("FAKE_PPPD_MODE", "up") == "fail") {
        Say("Connect script failed");
        return code;
    }
    Say(("Using interface " + ifname).c_str());
    Say(("Connect: " + ifname + " <--> /dev/ttyUSB0").c_str());
    if (FILE* f = fopen(pidFile.c_str(), "w")) {
        fprintf(f, "%d\n%s\n", getpid(), ifname.c_str());
        fclose(f);
    }
    Say("local  IP address 10.64.64.64");
    Say("remote IP address 10.64.64.65");
    Say("primary   DNS address 10.11.12.13");

    int sig = 0;
    sigwait(&set, &sig);
    int status = 5;
    if (sig == SIGUSR1) {
        Say("Modem hangup");
        status = 16;
    } else if (sig == SIGUSR2) {
        status = code;
    } else {
        printf("Terminating on signal %d\n", sig);
    }
    Say("Connect time 0.1 minutes.");
    Say("Sent 0 bytes, received 0 bytes.");
    Say("Connection terminated.");
    unlink(pidFile.c_str());
    return status;
}
