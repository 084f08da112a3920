// The program's entry point.
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::puts("Tarvo Remote Agent: the desktop is not built yet; nothing to load.");
    return 0;
}
