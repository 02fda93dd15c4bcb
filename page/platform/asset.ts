// Local files as the page may load them: the shell's asset scheme serves a
// file inside its scope under its absolute path, percent-encoded as one piece.

/** The asset URL of an absolute file path. Loading it still depends on the shell's scope. */
export function convertFileSrc(path: string): string {
  return 'asset://localhost/' + encodeURIComponent(path);
}
