// One pppd process: started by us, or left up by an earlier run and adopted through its pid file.
//
// pppd runs without a shell, with the fixed options in the installed peers file and only the
// port, speed, user name, profile name, APN and number on its command line. The password reaches
// it through a pipe (passwordfd) and nowhere else. Its output goes to a private log file rather
// than a pipe, so that it can outlive this process: quitting leaves the link up.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "DialupDefs.h"
#include "TrafficCounters.h"

struct PppConfig {
    std::string pppdPath = "/usr/sbin/pppd";
    std::string peersName = "quorvel-dialer";  // pppd call <name>: /etc/ppp/peers/<name>
    std::string linkName = "quorvel-dialer";   // the peers file's linkname: pid file ppp-<name>.pid
    std::string pidDir = "/run";
    std::string logDir;  // pppd's output file; empty: XDG runtime folder
    std::string sysRoot = "/sys";
    // The child's environment; empty: ours.
    std::vector<std::string> environment;
};

// The descriptor number pppd reads the password from.
constexpr int kPasswordFd = 3;

// pppd's argument list (argv[0] the executable), without the password.
std::vector<std::string> BuildPppdArgs(const PppConfig& config, const ENTRYINFO& profile,
                                       const std::string& port);

// What a line of pppd's output tells.
struct PppLogEvent {
    enum Kind { None, Interface, LocalAddress } kind = None;
    std::string value;
};
// "Using interface ppp0"; "local  IP address 10.64.64.64".
PppLogEvent ParsePppdLine(const std::string& line);

// The pid file of a link name: the pid on the first line, the interface on the second.
std::string PppPidFilePath(const PppConfig& config);
bool ReadPppPidFile(const std::string& path, pid_t* pid, std::string* ifname);
// The arguments of a running process.
bool ReadProcessArgs(pid_t pid, std::vector<std::string>* args);
// The profile of a running pppd of ours: the value after "ipparam", when its executable is the
// configured one and it was called with our peers file. "" otherwise.
std::string OurPppdProfile(const PppConfig& config, const std::vector<std::string>& args);

// How long the process has run, in milliseconds; 0 when it is not there.
uint64_t ProcessAgeMs(pid_t pid);

// The interface's 64-bit byte counters under <sysRoot>/class/net/<if>/statistics.
bool ReadInterfaceCounters(const std::string& sysRoot, const std::string& ifname,
                           CTrafficCounters::Reading* reading);

class PppLink {
public:
    PppLink() = default;
    PppLink(const PppLink&) = delete;
    PppLink& operator=(const PppLink&) = delete;
    ~PppLink() { Release(); }

    // Starts pppd with args; the password goes into the pipe at kPasswordFd. False with the
    // reason.
    bool Spawn(const PppConfig& config, const std::vector<std::string>& args,
               const std::string& password, std::string* error);
    // Follows a pppd that is not ours to wait for.
    bool Adopt(pid_t pid, const std::string& ifname);

    bool Active() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    bool IsChild() const { return m_child; }
    // Descriptors to wait on: readable when the process has ended, when its output grew.
    int ExitFd() const { return m_pidfd; }
    int OutputFd() const { return m_inotify; }

    // Complete lines written since the last call.
    std::vector<std::string> ReadNewLines();
    // Whether the process has ended; its exit status (-1 when not known) in *exitCode.
    bool Ended(int* exitCode);
    void Terminate();
    void Kill();
    // Forgets the process without stopping it.
    void Release();

private:
    pid_t m_pid = -1;
    bool m_child = false;
    int m_pidfd = -1;
    int m_inotify = -1;
    int m_logRead = -1;
    std::string m_partial;
};
