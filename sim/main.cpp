// quorvel-sim: runs the simulated service until SIGINT or SIGTERM.
//
// Prints one line when it is ready, e.g.
//   quorvel-sim ready port=40123 ca_file=/tmp/quorvel-sim-ca.pem control_token=3f0c...
// and nothing else on stdout; with --verbose every request goes to stderr.

#include <CLI/CLI.hpp>

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <iostream>

#include "sim/server.h"

// Parses the options, starts the server, prints the ready line, and blocks until a stop signal
// arrives.
int main(int argc, char** argv) {
    quorvel_sim::ServerOptions options;
    options.applicationKey = quorvel_sim::defaultApplicationKey();
    options.applicationSecret = quorvel_sim::defaultApplicationSecret();
    // The two durations are bound to plain ints for the command line and turned back into
    // durations after parsing.
    int sessionLifetime = static_cast<int>(options.sessionLifetime.count());
    int replyDelay = static_cast<int>(options.autoReplyDelay.count());
    bool hidePrivatePeer = false;

    CLI::App app{"quorvel-sim: a simulator of the Quorvel service's REST API over HTTPS"};
    // Port 0 lets the system choose; the port actually used appears in the ready line.
    app.add_option("--port", options.port, "Port on 127.0.0.1 (0: a free one)")
        ->check(CLI::Range(0, 65535));
    app.add_option("--ca-file", options.caFile,
                   "Where to write the CA certificate (PEM); default: a temporary file");
    app.add_option("--app-key", options.applicationKey, "Application key the API accepts");
    app.add_option("--app-secret", options.applicationSecret,
                   "Application secret that signs login requests");
    app.add_flag("--demo", options.demo, "Load the demo data set");
    app.add_option("--session-lifetime", sessionLifetime,
                   "Seconds a session lives (0: until expired by control)")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--reply-delay-ms", replyDelay, "Delay of the demo friend's answers")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--api-server", options.apiServer,
                   "\"api_server\" of login replies (empty: left out)");
    app.add_flag("--hide-private-peer", hidePrivatePeer,
                 "List only the own user as participant of private conversations");
    app.add_option("--threads", options.threads, "Request threads")->check(CLI::Range(2, 512));
    CLI11_PARSE(app, argc, argv);
    options.sessionLifetime = std::chrono::seconds(sessionLifetime);
    options.autoReplyDelay = std::chrono::milliseconds(replyDelay);
    options.listPrivatePeer = !hidePrivatePeer;

    // Block the stop signals in every thread the server starts; main waits for them.
    sigset_t stopSignals;
    // The mask is set before Server::start, so the threads the server creates inherit it and
    // SIGINT/SIGTERM reach only the sigwait below.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Ignoring SIGPIPE turns a write to a connection the client closed into an error return
    // instead of ending the process.
    signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<quorvel_sim::Server> server;
    try {
        // If start fails, the reason goes to stderr and the exit status is 1; no ready line is
        // printed.
        server = quorvel_sim::Server::start(options);
    } catch (const std::exception& error) {
        std::cerr << "quorvel-sim: " << error.what() << "\n";
        return 1;
    }
    // std::endl flushes, so a process reading stdout gets the port, CA file and token as soon as
    // the server listens.
    std::cout << "quorvel-sim ready port=" << server->port() << " ca_file=" << server->caFile()
              << " control_token=" << server->controlToken() << std::endl;

    int received = 0;
    // Blocks until either signal arrives; which one it was does not matter.
    sigwait(&stopSignals, &received);
    server->stop();
    return 0;
}
