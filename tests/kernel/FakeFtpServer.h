/*
 * Accepts control connections on a background thread and answers each command line until the
 * client quits, disconnects or falls silent. An upload takes two steps: PASV opens a second
 * listener, and STOR accepts one connection from it, reads to its end and files the bytes under
 * the current folder. The test thread sees the results through locked copies of the stored files
 * and the command log. Destroying the object stops the thread and waits for it.
 */
#pragma once
// Test fixture: a tiny FTP server on 127.0.0.1 for one session at a time.
// It knows one account, folders (made by MKD), passive mode and STOR; what
// was stored is kept as "folder/name" -> bytes. Its passive replies name a
// wrong host on purpose: clients must connect to the server they talk to.
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/Socket.h"

namespace ferro::test {

class FakeFtpServer {
public:
    // Binding to port 0 lets the system pick a free port, which is read back before the thread
    // starts, so port() needs no lock. The thread is started in the body, not in the initialiser
    // list, because it uses members declared after thread_.
    FakeFtpServer(std::string user, std::string password) : user_(std::move(user)), password_(std::move(password)) {
        listener_ = platform::socketTcp();
        platform::socketSetReuseAddress(listener_, true);
        platform::socketBind(listener_, 0x7F000001, 0);
        platform::socketListen(listener_, 4);
        platform::socketLocalAddress(listener_, nullptr, &port_);
        thread_ = std::thread([this] { serve(); });
    }
    // The flag goes up before the listener is closed, so that the loop ends once its poll returns.
    // The join comes last because the thread uses this object's members, and it waits for a
    // running session to finish.
    ~FakeFtpServer() {
        stop_ = true;
        platform::socketShutdown(listener_, platform::ShutdownHow::Both);
        platform::socketClose(listener_);
        thread_.join();
    }
    uint16_t port() const { return port_; }
    // Returns a copy, so the caller can look through it while the server goes on storing.
    std::map<std::string, std::string> stored() {
        std::lock_guard<std::mutex> guard(lock_);
        return stored_;
    }
    std::string commands() {
        std::lock_guard<std::mutex> guard(lock_);
        return log_;
    }

private:
    void serve() {
        while (!stop_) {
            // The wait is limited so that stop_ is looked at regularly even when no client comes.
            if (platform::socketPoll(listener_, platform::kPollRead, 20000) <= 0) continue;
            const platform::SocketHandle control = platform::socketAccept(listener_);
            if (control == platform::kInvalidSocket) continue;
            // A client that stays connected but silent makes the receive fail, which ends the
            // session and frees the thread.
            platform::socketSetReceiveTimeout(control, 5000);
            session(control);
            platform::socketClose(control);
        }
    }
    void reply(platform::SocketHandle s, const std::string& text) {
        const std::string line = text + "\r\n";
        platform::ConstBuffer piece{line.data(), line.size()};
        platform::socketSendAll(s, &piece, 1, 5000);
    }
    // Bytes after the line end stay in pending for the next call, since a receive may hold part of
    // a command or several. "USER a\r\nPA" yields "USER a" and keeps "PA". False means that the
    // connection ended, failed or timed out.
    bool readLine(platform::SocketHandle s, std::string& pending, std::string* line) {
        size_t end;
        while ((end = pending.find("\r\n")) == std::string::npos) {
            char buffer[512];
            const int64_t got = platform::socketReceive(s, buffer, sizeof buffer);
            if (got <= 0) return false;
            pending.append(buffer, static_cast<size_t>(got));
        }
        *line = pending.substr(0, end);
        pending.erase(0, end + 2);
        return true;
    }
    void session(platform::SocketHandle control) {
        std::string pending, line, user, folder;
        bool loggedIn = false;
        platform::SocketHandle passive = platform::kInvalidSocket;
        // The greeting spans two lines so that clients have to cope with a multi-line reply.
        reply(control, "220-Fake FTP\r\n220 ready");
        while (readLine(control, pending, &line)) {
            // Without a space find() returns npos, so the whole line becomes the verb and the
            // argument is empty, as for "PASV".
            const std::string verb = line.substr(0, line.find(' '));
            const std::string arg = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
            {
                std::lock_guard<std::mutex> guard(lock_);
                // Each entry ends in a newline, which lets a test match a whole command such as
                // "MKD reports\n".
                log_ += (verb == "PASS" ? std::string("PASS ****") : line) + "\n";
            }
            if (verb == "USER") {
                user = arg;
                reply(control, "331 password please");
            } else if (verb == "PASS") {
                // USER gets the same answer for any name; the account is judged here, name and
                // password together.
                loggedIn = user == user_ && arg == password_;
                reply(control, loggedIn ? "230 welcome" : "530 no");
            } else if (!loggedIn) {
                // Stands above the other commands, so even QUIT gets 530 before login.
                reply(control, "530 log in first");
            } else if (verb == "TYPE") {
                reply(control, "200 type set");
            } else if (verb == "CWD") {
                std::lock_guard<std::mutex> guard(lock_);
                // Folder names are compared as whole strings, not resolved against the current
                // one. An unknown name leaves the current folder as it was.
                if (folders_.count(arg)) folder = arg;
                reply(control, folders_.count(arg) ? "250 ok" : "550 no such folder");
            } else if (verb == "MKD") {
                std::lock_guard<std::mutex> guard(lock_);
                folders_.insert(arg);
                reply(control, "257 \"" + arg + "\" created");
            } else if (verb == "PASV") {
                passive = platform::socketTcp();
                platform::socketBind(passive, 0x7F000001, 0);
                platform::socketListen(passive, 1);
                uint16_t port = 0;
                platform::socketLocalAddress(passive, nullptr, &port);
                // The port goes out as two bytes: 50000 becomes 195,80, because 195 * 256 + 80 =
                // 50000.
                reply(control, "227 Entering Passive Mode (10,0,0,99," + std::to_string(port / 256) + "," +
                                   std::to_string(port % 256) + ")");
            } else if (verb == "STOR" && passive != platform::kInvalidSocket) {
                reply(control, "150 go ahead");
                std::string bytes;
                if (platform::socketPoll(passive, platform::kPollRead, 5000000) > 0) {
                    const platform::SocketHandle data = platform::socketAccept(passive);
                    platform::socketSetReceiveTimeout(data, 5000);
                    char buffer[4096];
                    int64_t got;
                    // No length is sent ahead; the client marks the end of the file by closing the
                    // data connection.
                    while ((got = platform::socketReceive(data, buffer, sizeof buffer)) > 0)
                        bytes.append(buffer, static_cast<size_t>(got));
                    platform::socketClose(data);
                }
                // A passive listener serves one transfer. Another STOR without a new PASV falls
                // through to 502.
                platform::socketClose(passive);
                passive = platform::kInvalidSocket;
                {
                    std::lock_guard<std::mutex> guard(lock_);
                    // Stored before the 226 reply, so a client that has seen the reply can rely on
                    // stored() having the file. With no folder chosen the key is "/name".
                    stored_[folder + "/" + arg] = bytes;
                }
                reply(control, "226 stored");
            } else if (verb == "QUIT") {
                reply(control, "221 bye");
                break;
            } else {
                reply(control, "502 not here");
            }
        }
        // Left over when a PASV was not followed by a STOR.
        if (passive != platform::kInvalidSocket) platform::socketClose(passive);
    }

    std::string user_, password_;
    platform::SocketHandle listener_ = platform::kInvalidSocket;
    uint16_t port_ = 0;
    // Written by the destructor and read by the server thread without the lock, hence atomic.
    std::atomic<bool> stop_{false};
    std::thread thread_;
    // Guards folders_, stored_ and log_.
    std::mutex lock_;
    // Outlives a session, so a folder made in one connection can be entered in the next.
    std::set<std::string> folders_;
    std::map<std::string, std::string> stored_;
    std::string log_;
};

}  // namespace ferro::test
