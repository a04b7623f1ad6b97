/* The least a whole run must do: start, read the picture, write as many
 * bytes as the programs' saved result to a scratch file beside the
 * destination, fsync it, rename it over the destination, fsync the folder,
 * and write as many bytes to standard output as the programs print. Linked
 * statically, it is what a run of floatmix or fixedmix is measured against.
 *
 *   floor PICTURE DESTINATION SAVED_BYTES PRINTED_BYTES
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char buffer[65536];

static int write_bytes(int fd, long count) {
  while (count > 0) {
    const ssize_t wrote = write(fd, buffer, count < (long)sizeof buffer ? (size_t)count : sizeof buffer);
    if (wrote <= 0) return -1;
    count -= wrote;
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const char* destination = argv[2];
  const long saved = atol(argv[3]);
  const long printed = atol(argv[4]);

  const int picture = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (picture < 0) return 1;
  while (read(picture, buffer, sizeof buffer) > 0) {
  }
  close(picture);

  char scratch[4096];
  const char* slash = strrchr(destination, '/');
  const int folder_length = slash == NULL ? 0 : (int)(slash - destination);
  snprintf(scratch, sizeof scratch, "%s.%d.tmp", destination, (int)getpid());
  const int file = open(scratch, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (file < 0) return 1;
  if (write_bytes(file, saved) != 0 || fsync(file) != 0 || close(file) != 0) return 1;
  if (rename(scratch, destination) != 0) return 1;
  char folder_name[4096];
  snprintf(folder_name, sizeof folder_name, "%.*s", folder_length, folder_length == 0 ? "." : destination);
  const int folder = open(folder_length == 0 ? "." : folder_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0 || fsync(folder) != 0) return 1;
  close(folder);
  return write_bytes(STDOUT_FILENO, printed) == 0 ? 0 : 1;
}
