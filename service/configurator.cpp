#include "service/configurator.hpp"

#include <cstdio>
#include <cstdlib>

#include "log/log.hpp"
#include "platform/platform.hpp"
#include "service/browser.hpp"
#include "service/http_server.hpp"
#include "service/router.hpp"

namespace zolm::service {
namespace {

// Waits for Enter; the end of the input or a failure to read ends the wait too.
void waitForEnter() {
    for (;;) {
        const int c = std::getchar();
        if (c == '\n' || c == EOF) {
            return;
        }
    }
}

}  // namespace

std::string portBusyNotice() {
    const std::string rule(55, '=');
    return "\n" + rule + "\n" + "ВНИМАНИЕ! Не удалось запустить сервер на порту 8089.\n" +
           "Скорее всего, этот порт уже занят другой программой.\n" + rule + "\n" +
           "\nНажмите Enter для выхода...\n";
}

void runConfigurator() {
    // A client that goes away mid-answer must not end the process; the console shows UTF-8.
    platform::prepareProcess();

    log::write("[INFO] Инициализация сервера конфигуратора...");
    const ServiceSettings settings;
    RequestHandler router = makeRouter(settings);
    log::write("[INFO] 🚀 Визуальный конфигуратор ZOLM запущен!");
    log::write("[INFO] Откройте в браузере: " + std::string(serviceAddress));
    scheduleBrowserLaunch(std::string(serviceAddress));

    // Loopback only: the service has no login and rewrites the configuration.
    std::string failure;
    auto server = openServer({"127.0.0.1", "::1"}, settings.Port, std::move(router));
    if (!server) {
        failure = server.error();
    } else if (auto served = serve(**server); !served) {
        failure = served.error();
    }

    log::write("[CRITICAL ERROR] Ошибка запуска сервера: " + failure);
    const std::string notice = portBusyNotice();
    std::fwrite(notice.data(), 1, notice.size(), stdout);
    std::fflush(stdout);
    waitForEnter();
    // At once: the pending browser launch and any connection threads end with the process.
    std::_Exit(1);
}

}  // namespace zolm::service
