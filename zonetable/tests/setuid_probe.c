/* A program that loads libzonetable the way a privileged service would: it prints the display name of
 * zone 13 as ASCII ('?' for anything else), so that a test can see where the table came from. */
#include <stdio.h>

#include "zonetable.h"

int main(void) {
  char16_t name[ZONETABLE_NAME_LENGTH];
  if (!zonetable_GetTZname(13, name)) return 1;
  for (int i = 0; i < ZONETABLE_NAME_LENGTH && name[i] != 0; ++i)
    putchar(name[i] < 0x80 ? (int)name[i] : '?');
  putchar('\n');
  return 0;
}
