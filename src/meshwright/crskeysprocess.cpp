/*
 * Drives the helper program through one request. launch spawns it with a socket as its standard
 * input and a pipe as its standard output. send writes the CRS and closes the socket, so the
 * helper reads its input to the end. finish reads the reply to end of file, reaps the process and
 * turns the leading K or E into keys or a reason. The pid and descriptors are -1 when nothing is
 * open, so the destructor kills and reaps only a helper still at work.
 */
#include "meshwright/crskeysprocess.h"

#include "meshwright/geotiffmodule.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace meshwright {

namespace {

// Waits for the process to end; true when it ended with status 0.
bool reap(pid_t pid)
{
    int status = 0;
    // Retried when a signal interrupts the wait, so the child is always collected.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

CrsKeysProcess::~CrsKeysProcess()
{
    if (!launched())
        return;
    ::kill(m_pid, SIGKILL);
    if (m_input >= 0)
        ::close(m_input);
    ::close(m_output);
    // Killed first, so the wait cannot hang on a helper blocked on its input.
    reap(m_pid);
}

bool CrsKeysProcess::launch(std::string& error)
{
    if (launched())
        return true;
    // The CRS goes in through a socket: sent with MSG_NOSIGNAL, a helper
    // that has died tells so by an error, not by a signal to this process.
    int input[2];
    int output[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0) {
        error = std::string("cannot make a socket: ") + std::strerror(errno);
        return false;
    }
    if (::pipe2(output, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        ::close(input[0]);
        ::close(input[1]);
        return false;
    }
    const std::string program = besideEngineLibrary(kCrsKeysProgramName);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    char* const arguments[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[1]);
    ::close(output[1]);
    if (spawned != 0) {
        error = "cannot start " + program + ": " + std::strerror(spawned);
        ::close(input[0]);
        ::close(output[0]);
        return false;
    }
    m_pid = pid;
    m_input = input[0];
    m_output = output[0];
    return true;
}

bool CrsKeysProcess::send(const std::string& wkt)
{
    if (m_input < 0)
        return false;
    bool ok = true;
    for (std::size_t done = 0; ok && done < wkt.size();) {
        const ssize_t sent = ::send(m_input, wkt.data() + done, wkt.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        ok = sent > 0;
        if (ok)
            done += std::size_t(sent);
    }
    ::close(m_input);
    m_input = -1;
    return ok;
}

std::unique_ptr<GeoKeyList> CrsKeysProcess::finish(std::string& error, bool& answered)
{
    answered = false;
    if (!launched() || m_input >= 0) {
        error = "no helper is at work";
        return nullptr;
    }
    std::string reply;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(m_output, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        reply.append(buffer, std::size_t(got));
    }
    ::close(m_output);
    m_output = -1;
    const bool ended = reap(m_pid);
    m_pid = -1;
    // A non-zero exit or an empty reply counts as a failure, not as an answer.
    if (!ended || reply.empty()) {
        error = std::string(kCrsKeysProgramName) + " failed";
        return nullptr;
    }
    if (reply[0] == 'E') {
        answered = true;
        error = reply.substr(1);
        return nullptr;
    }
    if (reply[0] != 'K') {
        error = std::string(kCrsKeysProgramName) + " gave no keys";
        return nullptr;
    }
    std::unique_ptr<GeoKeyList> keys = GeoKeyList::decode(reply.substr(1), error);
    // An empty key list is taken as the helper's answer, not as a decoding failure.
    if (keys && keys->empty()) {
        answered = true;
        error = "GDAL gives the CRS no GeoTIFF keys";
        return nullptr;
    }
    return keys;
}

} // namespace meshwright
