// A tiny HTTP server on 127.0.0.1 for the version-check tests: answers every request with one fixed
// response, or (silent) accepts and never answers. Also a port that refuses connections.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LocalHttpServer {
public:
    // response: the whole answer, status line included; silent: never answer.
    explicit LocalHttpServer(std::string response, bool silent = false)
        : m_response(std::move(response)), m_silent(silent)
    {
        // The server thread starts only when bind, listen and the wake pipe all succeed; ok()
        // reports whether it did.
        m_listen = BindLoopback(&m_port);
        if (m_listen >= 0 && listen(m_listen, 8) == 0 && pipe(m_wake) == 0)
            m_thread = std::thread([this] { Serve(); });
    }
    // One byte on the wake pipe ends both of Serve's polls. The thread is joined before the
    // descriptors it polls are closed.
    ~LocalHttpServer()
    {
        if (m_thread.joinable()) {
            const char stop = 1;
            (void)!write(m_wake[1], &stop, 1);
            m_thread.join();
        }
        for (int fd : {m_listen, m_wake[0], m_wake[1]})
            if (fd >= 0)
                close(fd);
    }
    LocalHttpServer(const LocalHttpServer &) = delete;
    LocalHttpServer &operator=(const LocalHttpServer &) = delete;

    bool ok() const { return m_thread.joinable(); }
    int port() const { return m_port; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }
    int requests() const { return m_requests.load(); }
    std::string lastRequest() const
    {
        std::lock_guard lock(m_requestLock);
        return m_lastRequest;
    }

    // Content-Length is body's byte size. For example, Response(200, "OK", "text/plain", "1.2")
    // gives "Content-Length: 3" and then the body "1.2".
    static std::string Response(int status, const std::string &reason, const std::string &type, const std::string &body)
    {
        return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }

    // A bound but not listening socket: connections to its port are refused while it is held.
    static int BindLoopback(int *port)
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The address carries port 0, so the system picks a free port, and getsockname reads the
        // choice back. On any failure the socket is closed, -1 is returned and *port is left as it
        // was.
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            if (fd >= 0)
                close(fd);
            return -1;
        }
        *port = ntohs(address.sin_port);
        return fd;
    }

private:
    void Serve()
    {
        std::vector<int> held;  // silent mode: connections kept open unanswered
        for (;;) {
            pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            // Waits with no timeout for a connection or the wake byte; a poll error or the wake
            // byte ends the loop.
            if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN))
                break;
            const int client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            std::string request;
            char buffer[2048];
            // Reads only until the blank line that ends the headers and does not wait for a body.
            // Stops early after 5 s with nothing to read, at end of stream or on the wake byte,
            // and still counts what arrived as a request.
            while (request.find("\r\n\r\n") == std::string::npos) {
                pollfd wait[2] = {{client, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
                if (poll(wait, 2, 5000) <= 0 || (wait[1].revents & POLLIN))
                    break;
                const ssize_t got = read(client, buffer, sizeof buffer);
                if (got <= 0)
                    break;
                request.append(buffer, size_t(got));
            }
            {
                std::lock_guard lock(m_requestLock);
                m_lastRequest = request;
            }
            ++m_requests;
            // Keeps the socket open, so the client waits for an answer that never comes. These
            // sockets are closed only when Serve ends.
            if (m_silent) {
                held.push_back(client);
                continue;
            }
            size_t sent = 0;
            while (sent < m_response.size()) {
                // MSG_NOSIGNAL makes send fail, instead of raising SIGPIPE, when the client has
                // already closed its end.
                const ssize_t put = send(client, m_response.data() + sent, m_response.size() - sent, MSG_NOSIGNAL);
                if (put <= 0)
                    break;
                sent += size_t(put);
            }
            // Shuts down the write side first, so the client sees the end of the response before
            // the socket is closed.
            shutdown(client, SHUT_WR);
            close(client);
        }
        for (int fd : held)
            close(fd);
    }

    std::string m_response;
    bool m_silent;
    int m_listen = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<int> m_requests{0};
    mutable std::mutex m_requestLock;
    std::string m_lastRequest;
};
