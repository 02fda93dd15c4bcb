// The root component: the desktop frame, or the mobile layout where the
// platform flags ask for it, with the image lightbox and the external-link
// interceptor beside it.
import { ExternalLinkInterceptor } from '../editor/ExternalLinkInterceptor';
import { ImageLightbox } from '../editor/ImageLightbox';
import { MobileApp } from '../mobile/MobileApp';
import { DesktopApp } from './DesktopApp';
import { useMobileLayout } from './platformFlags';

export function AppRoot() {
  return (
    <>
      {useMobileLayout ? <MobileApp /> : <DesktopApp />}
      <ImageLightbox />
      <ExternalLinkInterceptor />
    </>
  );
}
