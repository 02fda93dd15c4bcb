// The root component: the desktop frame, or the mobile layout where the
// platform flags ask for it (its screens are not on the page yet).
import { DesktopApp } from './DesktopApp';
import { useMobileLayout } from './platformFlags';

export function AppRoot() {
  return useMobileLayout ? null : <DesktopApp />;
}
