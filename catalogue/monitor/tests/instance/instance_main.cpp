// catalogue_instance: one running instance of the program's archive
// catalogue, for tests that run several of them side by side. It starts the
// archive monitor on the drive map of its registry store and tells on
// standard output, a line at a time, what it is and what its drive tabs show:
//   host NAME / ip A.B.C.D / port N      once started
//   started RESULT                       the monitor's start result
//   attached X: SERVER / released X:     a drive's tab appears or goes
//   state X: available|preparing|error   a drive tab's picture
//   event X: TEXT                        a new event line of a drive tab
//   ignored N                            answer to the command "ignored"
//   waiting X: ... | waiting none        answer to the command "waiting"
//   stopped RESULT                       the monitor has stopped
// Commands on standard input: "ignored" (the receiver's dropped datagrams),
// "waiting" (the drives waiting for an owner), "refresh" (probe the drives
// again). It ends, exit status 0, when its
// input closes or on SIGTERM.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/arhive_monitor.h"
#include "catalogue/config.h"
#include "common/channel.h"
#include "instance_control.h"
#include "instance_report.h"
#include "platform/registry.h"
#include "platform/window.h"
#include "platform_qt/qt_message_backend.h"

namespace {

const char kUsage[] =
    "usage: catalogue_instance [--registry FILE] [--senders LIST] [--program-folder DIR]\n"
    "  --registry FILE      the registry store with the drive map (else KORVANE_REGISTRY)\n"
    "  --senders LIST       IPv4 addresses and subnets (a.b.c.d/n) whose release requests\n"
    "                       are obeyed, loopback only when listed (default: the registry's\n"
    "                       release senders setting, else this computer)\n"
    "  --program-folder DIR where the system log goes (default: the store's folder)\n";

struct Options {
  std::string registry;
  std::optional<korvane::TDBUdpSenders> senders;
  std::string programFolder;
};

void Say(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int Usage(const std::string& problem) {
  std::fprintf(stderr, "catalogue_instance: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

std::optional<Options> ParseOptions(int argc, char** argv, int& status) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (i + 1 >= argc) {
      status = Usage("a value is needed after " + argument);
      return std::nullopt;
    }
    const std::string value = argv[++i];
    if (argument == "--registry") {
      options.registry = value;
    } else if (argument == "--program-folder") {
      options.programFolder = value;
    } else if (argument == "--senders") {
      std::vector<std::string> refused;
      options.senders = korvane::TDBUdpSenders::FromSetting(value, &refused);
      if (!refused.empty() || value.empty()) {
        status = Usage("not a list of IPv4 addresses and subnets: " + value);
        return std::nullopt;
      }
    } else {
      status = Usage("unknown option " + argument);
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  const std::optional<Options> options = ParseOptions(argc, argv, status);
  if (!options) return status;
  if (!options->registry.empty()) platform::UseRegistryFile(options->registry);
  const std::string programFolder =
      !options->programFolder.empty()
          ? options->programFolder
          : std::filesystem::absolute(platform::RegistryFilePath()).parent_path().string();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  platform_qt::InstallQtMessageBackend();
  const korvane::TConfig config(programFolder);
  // The player's main window: it takes every monitor message.
  const platform::HWND mainWindow = platform::CreateMessageWindow(
      [](platform::HWND, uint32_t message, platform::WPARAM, platform::LPARAM) -> platform::LRESULT {
        return message == korvane::WM_MON_CHANNEL || message == korvane::WM_MON_FRAGMENTS ||
                       message == korvane::WM_MON_SEARCH
                   ? 1
                   : 0;
      },
      "catalogue_instance");

  korvane::TArhiveMonitorOptions monitorOptions;
  monitorOptions.udpSenders = options->senders;
  int32_t stopped = 0;
  {
    korvane::TArhiveMonitor monitor(mainWindow, config, std::move(monitorOptions));
    instance::TabReport report(monitor, Say);
    const int32_t started = monitor.Start();
    Say("host " + monitor.HostName());
    Say("ip " + korvane::IpToText(monitor.LocalIp()));
    Say("port " + std::to_string(monitor.UdpPort()));
    Say("started " + std::to_string(started));
    report.Look();
    const instance::Control control(
        [&](const std::string& command) {
          if (command == "ignored") {
            const korvane::TDBUdpServer* receiver = monitor.Receiver();
            Say("ignored " + std::to_string(receiver != nullptr ? receiver->IgnoredCount() : 0));
          } else if (command == "waiting") {
            std::string drives;
            for (const std::string& drive : monitor.RetryDrives()) drives += " " + drive;
            Say("waiting" + (drives.empty() ? std::string(" none") : drives));
          } else if (command == "refresh") {
            monitor.Refresh();
            report.Look();
          } else {
            Say("unknown " + command);
          }
        },
        [] { QApplication::quit(); });
    QApplication::exec();
    stopped = monitor.Stop();
    report.Look();
    Say("stopped " + std::to_string(stopped));
  }
  platform::DestroyWindow(mainWindow);
  platform_qt::RemoveQtMessageBackend();
  return 0;
}
