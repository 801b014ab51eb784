// zivazedo-demo-portal --port N --store DIR [--version V] [--tls CERT KEY]
// Serves the demo portal on 127.0.0.1 until SIGINT, SIGTERM or SIGHUP.
#include "DemoPortal.h"

#include <pthread.h>
#include <csignal>
#include <exception>
#include <iostream>

int main(int argc, char** argv) {
  std::string error;
  const auto options =
      zivazedo::demo::parseArguments(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!options) {
    std::cerr << error << std::endl;
    return 2;
  }

  // A closed standard output must not end the portal: logging just stops.
  std::signal(SIGPIPE, SIG_IGN);

  // Block the stop signals before any server thread exists, so that they
  // all inherit the mask and only sigwait() below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  zivazedo::demo::PortalOptions portalOptions = *options;
  portalOptions.log = &std::cout;
  zivazedo::demo::DemoPortal portal(portalOptions);
  try {
    const int port = portal.start();
    const char* scheme = options->tlsCertificate.empty() ? "http" : "https";
    std::cout << "Demo-Portal: " << scheme << "://127.0.0.1:" << port << " (store "
              << options->store.string() << ")" << std::endl;
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return 1;
  }

  int received = 0;
  sigwait(&stopSignals, &received);
  portal.stop();
  return 0;
}
