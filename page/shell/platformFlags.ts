// The four platform flags the rest of the page reads, computed once when the
// module is evaluated. A change of `zq_force_mobile` takes effect at the next load.
import { isNativeShell } from '../platform/ipc';

export { isNativeShell };

/** Local-storage key that forces the mobile layout inside the shell when it holds "1". */
export const FORCE_MOBILE_KEY = 'zq_force_mobile';

export interface PlatformFlags {
  isNativeShell: boolean;
  isMobileUserAgent: boolean;
  isMobileForced: boolean;
  useMobileLayout: boolean;
}

/** What the flags are computed from: `forceMobile` is the stored key's value, null when absent or unreadable. */
export interface PlatformInputs {
  nativeShell: boolean;
  userAgent: string | undefined;
  forceMobile: string | null;
}

/** The flags for given inputs. Outside the native shell the mobile layout is never taken. */
export function platformFlags({ nativeShell, userAgent, forceMobile }: PlatformInputs): PlatformFlags {
  const isMobileUserAgent = userAgent !== undefined && /android|iphone|ipad/i.test(userAgent);
  const isMobileForced = forceMobile === '1';
  return {
    isNativeShell: nativeShell,
    isMobileUserAgent,
    isMobileForced,
    useMobileLayout: nativeShell && (isMobileUserAgent || isMobileForced),
  };
}

function readForceMobile(): string | null {
  try {
    return globalThis.localStorage?.getItem(FORCE_MOBILE_KEY) ?? null;
  } catch {
    return null;
  }
}

const flags = platformFlags({
  nativeShell: isNativeShell,
  userAgent: globalThis.navigator?.userAgent,
  forceMobile: readForceMobile(),
});

export const isMobileUserAgent: boolean = flags.isMobileUserAgent;
export const isMobileForced: boolean = flags.isMobileForced;
export const useMobileLayout: boolean = flags.useMobileLayout;
