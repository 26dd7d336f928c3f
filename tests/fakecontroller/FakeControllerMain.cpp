// Stands in for the controller application when trying the plug-in by hand:
// listens on 127.0.0.1 (port 9006 unless given), greets the plug-in, prints every
// line it sends and passes each line typed on standard input to it.
#include "support/FakeController.h"

#include <iostream>
#include <thread>

int main (int argc, char** argv)
{
    bv3ntest::FakeController::Options options;
    options.port = argc > 1 ? std::atoi (argv[1]) : 9006;

    if (argc > 2)
        options.welcomeApp = std::string (argv[2]);

    bv3ntest::FakeController controller (options);
    std::cout << "listening on 127.0.0.1:" << controller.port() << ", welcome app \""
              << options.welcomeApp.value_or ("") << "\"" << std::endl;

    std::thread input ([&controller] {
        std::string line;

        while (std::getline (std::cin, line))
            if (! controller.sendRaw (line + "\n"))
                std::cout << "(no connection)" << std::endl;
    });
    input.detach();

    for (size_t accepted = 0;;)
    {
        if (const auto line = controller.waitFor ({}, 200))
            std::cout << line->text << std::endl;

        const auto times = controller.acceptTimes();

        for (; accepted < times.size(); ++accepted)
            std::cout << "(connection " << accepted << " accepted)" << std::endl;
    }
}
