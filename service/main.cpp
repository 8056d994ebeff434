/*
 * Hands control to runConfigurator; the process ends when it returns.
 */
#include "service/configurator.hpp"

int main() {
    zolm::service::runConfigurator();
}
