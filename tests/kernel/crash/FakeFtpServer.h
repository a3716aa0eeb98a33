/*
 * Answers FTP clients from one background thread and records what they did, so that a test can
 * check it afterwards. The constructor binds a port picked by the system and waits for the thread
 * to start; serve() then takes connections one after another, hands each to session() unless
 * stalling, and closes it. Control and data connections both go through Link, which hides whether
 * TLS is on. Login, current folder and data protection last for one connection, while folders,
 * stored files and the log outlast it. The destructor joins the thread before the TLS context and
 * that record go away.
 */
#pragma once
// Test fixture: a tiny FTP server on 127.0.0.1 for one session at a time.
// It knows one account, folders (made by MKD), passive mode and STOR; what
// was stored is kept as "folder/name" -> bytes. Its passive replies name a
// wrong host on purpose: clients must connect to the server they talk to.
// With a certificate it takes AUTH TLS (control channel) and PROT P (data
// channels); without one it refuses AUTH. A stalling server accepts the
// connection and never says a word.
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/Socket.h"

namespace ferro::test {

class FakeFtpServer {
public:
    struct Options {
        std::string certificate;  // PEM files; empty: no TLS
        std::string key;
        bool stall = false;
    };

    FakeFtpServer(std::string user, std::string password) : FakeFtpServer(std::move(user), std::move(password), {}) {}
    FakeFtpServer(std::string user, std::string password, Options options)
        : user_(std::move(user)), password_(std::move(password)), options_(std::move(options)) {
        // A context that fails to load is dropped, leaving tls_ null: the server still listens,
        // but AUTH gets 502 and ready() returns false. The key is loaded after the certificate so
        // that OpenSSL can check that the two belong together.
        if (!options_.certificate.empty()) {
            // OpenSSL writes with plain send(): a client that already left
            // would raise SIGPIPE and end the whole test process.
            ::signal(SIGPIPE, SIG_IGN);
            tls_ = SSL_CTX_new(TLS_server_method());
            if (SSL_CTX_use_certificate_chain_file(tls_, options_.certificate.c_str()) != 1 ||
                SSL_CTX_use_PrivateKey_file(tls_, options_.key.c_str(), SSL_FILETYPE_PEM) != 1) {
                SSL_CTX_free(tls_);
                tls_ = nullptr;
            }
        }
        listener_ = platform::socketTcp();
        platform::socketSetReuseAddress(listener_, true);
        // Port 0 lets the system choose a free port, which is read back into port_ below, so
        // several servers can run side by side.
        platform::socketBind(listener_, 0x7F000001, 0);
        platform::socketListen(listener_, 4);
        platform::socketLocalAddress(listener_, nullptr, &port_);
        // Started in the constructor body, not in the initializer list: lock_, serving_ and
        // started_ are declared after thread_ and must exist before serve() touches them.
        thread_ = std::thread([this] { serve(); });
        // The serving thread is in its accept loop before this returns.
        std::unique_lock<std::mutex> guard(lock_);
        serving_.wait_for(guard, std::chrono::seconds(30), [this] { return started_; });
    }
    ~FakeFtpServer() {
        // stop_ is set before the listener is shut down, so that a loop woken by the shutdown sees
        // it and ends. The join also waits for a session still in progress, and tls_ may be freed
        // only after it because handshakes use it.
        stop_ = true;
        platform::socketShutdown(listener_, platform::ShutdownHow::Both);
        platform::socketClose(listener_);
        thread_.join();
        if (tls_) SSL_CTX_free(tls_);
    }
    // False when a certificate was given but could not be loaded.
    bool ready() const { return options_.certificate.empty() || tls_ != nullptr; }
    uint16_t port() const { return port_; }
    // Returns a copy taken under lock_, so a test can look through it while the server goes on
    // storing.
    std::map<std::string, std::string> stored() {
        std::lock_guard<std::mutex> guard(lock_);
        return stored_;
    }
    // Every command line received (the password masked), and after each
    // STOR whether its data ran over TLS ("data tls" / "data plain").
    std::string commands() {
        std::lock_guard<std::mutex> guard(lock_);
        return log_;
    }
    // Connections accepted so far.
    int sessions() const { return sessions_.load(); }

private:
    // One connection, plain or TLS.
    struct Link {
        platform::SocketHandle socket = platform::kInvalidSocket;
        SSL* ssl = nullptr;
        // True when the bytes went out. SSL_write reports success as a positive count and
        // socketSendAll as 0; both are mapped to one bool here.
        bool send(const std::string& bytes) {
            if (ssl) return SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) > 0;
            platform::ConstBuffer piece{bytes.data(), bytes.size()};
            return platform::socketSendAll(socket, &piece, 1, 5000) == 0;
        }
        // A positive result is a byte count; callers treat 0 and negative values alike, as the end
        // of the connection.
        int64_t receive(char* buffer, size_t size) {
            if (ssl) return SSL_read(ssl, buffer, static_cast<int>(size));
            return platform::socketReceive(socket, buffer, size);
        }
        // Link has no destructor, so its user must call this. The TLS goodbye goes out while the
        // socket is still open, and SSL_free leaves a socket set by SSL_set_fd open, hence the
        // separate close. Both fields are reset, so a second call does nothing.
        void close() {
            if (ssl) {
                SSL_shutdown(ssl);
                SSL_free(ssl);
                ssl = nullptr;
            }
            if (socket != platform::kInvalidSocket) platform::socketClose(socket);
            socket = platform::kInvalidSocket;
        }
    };

    // Runs the server side of the handshake on a connected socket. On failure ssl goes back to
    // null, so a later close() skips SSL_shutdown, which must not follow a failed handshake.
    bool startTls(Link& link) {
        link.ssl = SSL_new(tls_);
        SSL_set_fd(link.ssl, link.socket);
        if (SSL_accept(link.ssl) == 1) return true;
        SSL_free(link.ssl);
        link.ssl = nullptr;
        return false;
    }

    void serve() {
        {
            // Set under lock_ so that the constructor cannot miss the change between testing
            // started_ and going to sleep.
            std::lock_guard<std::mutex> guard(lock_);
            started_ = true;
        }
        serving_.notify_all();
        while (!stop_) {
            // Polling first keeps the thread from blocking in accept, so stop_ is looked at again
            // after each timeout.
            if (platform::socketPoll(listener_, platform::kPollRead, 20000) <= 0) continue;
            Link control;
            control.socket = platform::socketAccept(listener_);
            if (control.socket == platform::kInvalidSocket) continue;
            // Counted before the stall check and any login, so stalled and refused clients count
            // too.
            ++sessions_;
            platform::socketSetReceiveTimeout(control.socket, 5000);
            if (options_.stall) {
                // Holds the connection open without a greeting until the client gives up.
                while (!stop_) {
                    // A quiet client brings the loop back to stop_, so the destructor need not
                    // wait for it to leave.
                    if (platform::socketPoll(control.socket, platform::kPollRead, 100000) <= 0) continue;
                    char sink[256];
                    if (platform::socketReceive(control.socket, sink, sizeof sink) <= 0) break;
                }
            } else {
                session(control);
            }
            control.close();
        }
    }
    // The send result is ignored; a client that has gone is noticed by the next readLine().
    void reply(Link& link, const std::string& text) { link.send(text + "\r\n"); }
    // Gives the next line without its CRLF, or false when the connection ends first. Bytes past
    // the line stay in pending for the next call: after "TYPE I\r\nPASV\r\n" arrives in one read,
    // end is 6, eight characters are erased and "PASV\r\n" is left, which the next call returns
    // without receiving.
    bool readLine(Link& link, std::string& pending, std::string* line) {
        size_t end;
        while ((end = pending.find("\r\n")) == std::string::npos) {
            char buffer[512];
            const int64_t got = link.receive(buffer, sizeof buffer);
            if (got <= 0) return false;
            pending.append(buffer, static_cast<size_t>(got));
        }
        *line = pending.substr(0, end);
        pending.erase(0, end + 2);
        return true;
    }
    // Takes lock_ itself, and std::mutex is not recursive, so call it only while lock_ is not
    // held.
    void note(const std::string& text) {
        std::lock_guard<std::mutex> guard(lock_);
        log_ += text + "\n";
    }
    void session(Link& control) {
        std::string pending, line, user, folder;
        bool loggedIn = false;
        bool protectData = false;
        platform::SocketHandle passive = platform::kInvalidSocket;
        // A multi-line greeting: "220-" opens it and "220 " ends it, so a client that reads just
        // one line gets out of step with the replies.
        reply(control, "220-Fake FTP\r\n220 ready");
        while (readLine(control, pending, &line)) {
            // Without a space find() gives npos, so verb is the whole line and arg is empty. Only
            // the first space splits: "STOR a b.txt" gives the file name "a b.txt".
            const std::string verb = line.substr(0, line.find(' '));
            const std::string arg = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
            note(verb == "PASS" ? std::string("PASS ****") : line);
            if (verb == "AUTH") {
                if (!tls_ || control.ssl) {
                    reply(control, "502 no TLS here");
                    continue;
                }
                // The 234 must go out in plain text, before the handshake. Clearing pending
                // discards commands sent ahead in plain text, which would otherwise be carried out
                // as if they had come over TLS.
                reply(control, "234 go ahead");
                pending.clear();
                if (!startTls(control)) return;
            } else if (verb == "PBSZ") {
                reply(control, control.ssl ? "200 PBSZ=0" : "503 AUTH first");
            } else if (verb == "PROT") {
                // Any level other than P, such as C, turns data protection off again but is still
                // answered with 200.
                protectData = control.ssl && arg == "P";
                reply(control, control.ssl ? "200 protection set" : "503 AUTH first");
            } else if (verb == "USER") {
                user = arg;
                reply(control, "331 password please");
            } else if (verb == "PASS") {
                loggedIn = user == user_ && arg == password_;
                reply(control, loggedIn ? "230 welcome" : "530 no");
            } else if (!loggedIn) {
                // The verbs tested above work before login; those tested below are reached only
                // after it.
                reply(control, "530 log in first");
            } else if (verb == "PWD") {
                reply(control, "257 \"/\" is the folder");
            } else if (verb == "TYPE") {
                reply(control, "200 type set");
            } else if (verb == "CWD") {
                std::lock_guard<std::mutex> guard(lock_);
                // Names are compared exactly as MKD received them and are not joined to the
                // current folder. "/" resets folder to empty, so later files are stored without a
                // prefix.
                if (arg == "/" || folders_.count(arg)) folder = arg == "/" ? "" : arg;
                reply(control, arg == "/" || folders_.count(arg) ? "250 ok" : "550 no such folder");
            } else if (verb == "MKD") {
                std::lock_guard<std::mutex> guard(lock_);
                folders_.insert(arg);
                reply(control, "257 \"" + arg + "\" created");
            } else if (verb == "PASV") {
                // A repeated PASV replaces a listener that was not used, which would otherwise
                // stay open.
                if (passive != platform::kInvalidSocket) platform::socketClose(passive);
                passive = platform::socketTcp();
                platform::socketBind(passive, 0x7F000001, 0);
                platform::socketListen(passive, 1);
                uint16_t port = 0;
                platform::socketLocalAddress(passive, nullptr, &port);
                // The port is sent as high and low byte: 50000 becomes 195,80, since 195 * 256 +
                // 80 = 50000.
                reply(control, "227 Entering Passive Mode (10,0,0,99," + std::to_string(port / 256) + "," +
                                   std::to_string(port % 256) + ")");
            } else if (verb == "STOR" && passive != platform::kInvalidSocket) {
                // Each STOR uses up its passive listener, so the next one needs a new PASV;
                // without it the command ends in the 502 branch.
                reply(control, "150 go ahead");
                std::string bytes;
                bool received = false;
                if (platform::socketPoll(passive, platform::kPollRead, 5000000) > 0) {
                    Link data;
                    data.socket = platform::socketAccept(passive);
                    platform::socketSetReceiveTimeout(data.socket, 5000);
                    if (!protectData || startTls(data)) {
                        char buffer[4096];
                        int64_t got;
                        // The client marks the end of the file by closing the data connection. No
                        // bytes at all still counts as received and stores an empty file.
                        while ((got = data.receive(buffer, sizeof buffer)) > 0)
                            bytes.append(buffer, static_cast<size_t>(got));
                        received = true;
                    }
                    data.close();
                }
                platform::socketClose(passive);
                passive = platform::kInvalidSocket;
                // The log entry and the stored bytes are in place before the 226 goes out, so a
                // test whose client has seen that reply finds both.
                note(protectData ? "data tls" : "data plain");
                if (received) {
                    std::lock_guard<std::mutex> guard(lock_);
                    // With folder "dumps", "STOR a.txt" is kept as "dumps/a.txt"; storing the same
                    // name again replaces the bytes.
                    stored_[(folder.empty() ? "" : folder + "/") + arg] = bytes;
                }
                reply(control, received ? "226 stored" : "425 no data connection");
            } else if (verb == "QUIT") {
                reply(control, "221 bye");
                break;
            } else {
                reply(control, "502 not here");
            }
        }
        // Still open when the client asked for PASV but left without a STOR.
        if (passive != platform::kInvalidSocket) platform::socketClose(passive);
    }

    std::string user_, password_;
    Options options_;
    // Set before the thread starts and freed after it is joined, so it is read without lock_.
    SSL_CTX* tls_ = nullptr;
    platform::SocketHandle listener_ = platform::kInvalidSocket;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> sessions_{0};
    std::thread thread_;
    // Guards started_, folders_, stored_ and log_, which live across connections.
    std::mutex lock_;
    std::condition_variable serving_;
    bool started_ = false;  // the serving thread reached its accept loop
    std::set<std::string> folders_;
    std::map<std::string, std::string> stored_;
    std::string log_;
};

}  // namespace ferro::test
