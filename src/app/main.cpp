// Nocturo's entry point. The application takes no arguments and reads no environment variables.
int main()
{
    return 0;
}
