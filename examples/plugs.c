/* Plugs from C: two plugs through a tube of 3 cells and 2 layers, then a failure. */
#include <morvel/exports.h>
#include <stdio.h>

int main(void) {
  const double lengths[] = {1, -0.5};
  const double values[] = {1, 2};
  MorvelVariant* lengthArray = MorvelNewDoubleVector(lengths, 2);
  MorvelVariant* valueArray = MorvelNewDoubleVector(values, 2);
  MorvelVariant* profile = MorvelNewEmpty();
  int status = Plugs(profile, lengthArray, valueArray, 0.5, 3, 2);
  if (status == MORVEL_OK) {
    int32_t rows = 0, columns = 0;
    double mean[3];
    MorvelArrayShape(profile, &rows, &columns);
    MorvelArrayDoubles(profile, mean);
    printf("%d x %d: %.17g %.17g %.17g\n", rows, columns, mean[0], mean[1], mean[2]);
  }
  /* A failure comes back as a status, with its message. */
  if (Plugs(profile, lengthArray, valueArray, 0.5, -1, 2) != MORVEL_OK) {
    printf("cells -1: %s\n", MorvelLastError());
  }
  MorvelFree(profile);
  MorvelFree(valueArray);
  MorvelFree(lengthArray);
  return status;
}
