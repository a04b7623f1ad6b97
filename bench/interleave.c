/* Times commands in rounds, each command once a round in turn, so that the
 * machine's drifts fall on all of them alike. Each line of the command file
 * is a name and the command's words, separated by tabs; leading words of the
 * form NAME=VALUE are added to that command's environment (as env(1) would,
 * without a process of its own). Every command runs with standard input and
 * output on /dev/null. Prints one line a run: the
 * round, the name, the wall time and the CPU time (user and system, of the
 * command and the children it waited for, from wait4) in nanoseconds,
 * tab-separated. A command that fails stops the whole.
 *
 *   interleave ROUNDS COMMAND_FILE
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

enum { max_commands = 64, max_words = 64, max_environment = 4096 };

struct command {
  char* name;
  char* words[max_words + 1];
  char** environment;
};

static long long time_ns(struct timeval t) { return (long long)t.tv_sec * 1000000000LL + t.tv_usec * 1000LL; }

static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: interleave ROUNDS COMMAND_FILE\n");
    return 2;
  }
  const int rounds = atoi(argv[1]);
  FILE* file = fopen(argv[2], "r");
  if (file == NULL) {
    perror(argv[2]);
    return 2;
  }
  static struct command commands[max_commands];
  int count = 0;
  char* line = NULL;
  size_t size = 0;
  while (count < max_commands && getline(&line, &size, file) > 0) {
    line[strcspn(line, "\n")] = '\0';
    struct command* command = &commands[count];
    command->name = strdup(strtok(line, "\t"));
    int words = 0;
    for (char* word; words < max_words && (word = strtok(NULL, "\t")) != NULL;) command->words[words++] = strdup(word);
    command->words[words] = NULL;
    // The assignments in front take the place of the runner's own variables
    // of those names in the command's environment.
    int assignments = 0;
    while (assignments < words && strchr(command->words[assignments], '=') != NULL) ++assignments;
    static char* environments[max_commands][max_environment + 1];
    int size_now = 0;
    for (int i = 0; i < assignments; ++i) environments[count][size_now++] = command->words[i];
    for (char** entry = environ; *entry != NULL && size_now < max_environment; ++entry) {
      int replaced = 0;
      for (int i = 0; i < assignments; ++i) {
        const size_t name = (size_t)(strchr(command->words[i], '=') - command->words[i]) + 1;
        if (strncmp(*entry, command->words[i], name) == 0) replaced = 1;
      }
      if (!replaced) environments[count][size_now++] = *entry;
    }
    environments[count][size_now] = NULL;
    command->environment = environments[count];
    memmove(command->words, command->words + assignments, sizeof(char*) * (size_t)(words - assignments + 1));
    if (words > assignments) ++count;
  }
  fclose(file);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  for (int round = 0; round < rounds; ++round) {
    for (int i = 0; i < count; ++i) {
      const long long start = now_ns();
      pid_t pid;
      int status = 0;
      struct rusage usage;
      if (posix_spawn(&pid, commands[i].words[0], &actions, NULL, commands[i].words, commands[i].environment) != 0 ||
          wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "interleave: %s failed\n", commands[i].name);
        return 1;
      }
      const long long wall = now_ns() - start;
      printf("%d\t%s\t%lld\t%lld\n", round, commands[i].name, wall, time_ns(usage.ru_utime) + time_ns(usage.ru_stime));
    }
  }
  return 0;
}
