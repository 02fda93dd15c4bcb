// What the update panel shows for a download and which platforms install by
// themselves. Pure functions of the progress event and the user agent.

/** The payload of "update:download-progress". */
export interface UpdateProgress {
  downloaded: number;
  total: number | null;
}

/** Bytes as megabytes with one decimal ("1.5 MB"); null for 0, negatives or none. */
export function formatMegabytes(bytes: number | null | undefined): string | null {
  if (bytes == null || !(bytes > 0)) return null;
  return `${(bytes / 1048576).toFixed(1)} MB`;
}

/** The whole percentage (halves upward, at most 100), or null without a known size. */
export function progressPercent(progress: UpdateProgress | null): number | null {
  if (!progress || !progress.total) return null;
  return Math.min(100, Math.round((progress.downloaded / progress.total) * 100));
}

/** The text under the progress bar. */
export function progressText(progress: UpdateProgress | null): string {
  const percent = progressPercent(progress);
  const downloaded = formatMegabytes(progress?.downloaded);
  if (percent === null) return `다운로드 중... ${downloaded ?? ''}`;
  return `${percent}% (${downloaded ?? ''} / ${formatMegabytes(progress?.total) ?? ''})`;
}

/**
 * Whether the panel offers to install by itself on this platform: the Linux
 * program replaces its own executable with the verified package, as the
 * installers do elsewhere.
 */
export function installsAutomatically(userAgent: string): boolean {
  return userAgent.includes('Mac') || userAgent.includes('Windows') || userAgent.includes('Linux');
}

export function isWindows(userAgent: string): boolean {
  return userAgent.includes('Windows');
}
