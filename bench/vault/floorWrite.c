/* The floor of the first export: the same files written the simplest way,
 * each with write + fsync + rename, by as many plain loops at once as the
 * program has writers (the first argument after the folder, 1 by default),
 * each taking the next file of the list. Reads the list of files
 * ("<rel>\t<length>\n<bytes>" records) from stdin into memory first, then
 * times only the writes into the target folder and prints milliseconds. */
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

struct file { char *rel; char *data; size_t size; };

static struct file *files;
static size_t count;
static const char *target;
static atomic_size_t next_file;

static void make_parents(char *path)
{
    for (char *slash = strchr(path + 1, '/'); slash; slash = strchr(slash + 1, '/')) {
        *slash = 0;
        if (mkdir(path, 0777) != 0 && errno != EEXIST) { perror(path); exit(1); }
        *slash = '/';
    }
}

static void *write_files(void *unused)
{
    (void)unused;
    char path[8192], part[8300];
    for (size_t i = atomic_fetch_add(&next_file, 1); i < count; i = atomic_fetch_add(&next_file, 1)) {
        snprintf(path, sizeof path, "%s/%s", target, files[i].rel);
        make_parents(path);
        snprintf(part, sizeof part, "%s.part", path);
        int fd = open(part, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0 || write(fd, files[i].data, files[i].size) != (ssize_t)files[i].size || fsync(fd) != 0) {
            perror(part);
            exit(1);
        }
        close(fd);
        if (rename(part, path) != 0) { perror(path); exit(1); }
    }
    return NULL;
}

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) { fprintf(stderr, "usage: floorWrite <target folder> [writers] < records\n"); return 2; }
    target = argv[1];
    int writers = argc == 3 ? atoi(argv[2]) : 1;
    if (writers < 1 || writers > 64) { fprintf(stderr, "writers: 1 to 64\n"); return 2; }
    size_t capacity = 1024;
    files = malloc(capacity * sizeof *files);
    char header[8192];
    while (fgets(header, sizeof header, stdin)) {
        char *tab = strchr(header, '\t');
        if (!tab) return 3;
        *tab = 0;
        if (count == capacity) files = realloc(files, (capacity *= 2) * sizeof *files);
        struct file *f = &files[count++];
        f->size = strtoull(tab + 1, NULL, 10);
        f->rel = strdup(header);
        f->data = malloc(f->size + 1);
        if (fread(f->data, 1, f->size, stdin) != f->size) return 4;
    }
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pthread_t threads[64];
    for (int t = 1; t < writers; t++) pthread_create(&threads[t], NULL, write_files, NULL);
    write_files(NULL);
    for (int t = 1; t < writers; t++) pthread_join(threads[t], NULL);
    clock_gettime(CLOCK_MONOTONIC, &end);
    printf("%.1f\n", (end.tv_sec - start.tv_sec) * 1e3 + (end.tv_nsec - start.tv_nsec) / 1e6);
    return 0;
}
