// The root component: the desktop frame, or the mobile layout where the
// platform flags ask for it (its screens are not on the page yet), with the
// image lightbox and the external-link interceptor beside it.
import { ExternalLinkInterceptor } from '../editor/ExternalLinkInterceptor';
import { ImageLightbox } from '../editor/ImageLightbox';
import { DesktopApp } from './DesktopApp';
import { useMobileLayout } from './platformFlags';

export function AppRoot() {
  return (
    <>
      {!useMobileLayout && <DesktopApp />}
      <ImageLightbox />
      <ExternalLinkInterceptor />
    </>
  );
}
