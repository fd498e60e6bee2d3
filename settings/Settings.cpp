// Placeholder until the settings file is in: the setting stays automatic.
#include "Settings.h"

int32_t PassCountSetting;

void LoadSettings()
{
    PassCountSetting = 0;
}

int SaveSettings()
{
    return 1;
}
