// The UTC time at which the page was built, fixed by the bundler.
declare const __NILK_BUILD_TIME__: string;

export const BUILD_TIME: string = typeof __NILK_BUILD_TIME__ === 'string' ? __NILK_BUILD_TIME__ : '';

/** "빌드 " and the build's year-month-day hour:minute in UTC. */
export function buildLabel(buildTime: string): string {
  return `빌드 ${buildTime.slice(0, 16).replace('T', ' ')}`;
}

/** The settings footer: the version part only when the shell told it. */
export function settingsFooter(version: string | null, buildTime: string): string {
  return `${version ? `Nilk Note v${version} · ` : ''}${buildLabel(buildTime)}`;
}
