// A program that carries version 1.2.3.456 (see CMakeLists.txt), for the
// tests that read stamps from other program files.
int main()
{
    return 0;
}
