// iconhost: a GUI program that carries the product's icon and ends at once.
int wmain(int, wchar_t**, wchar_t**)
{
    return 0;
}
