// The root component: the desktop frame, or the mobile layout where the
// platform flags ask for it, with the image lightbox and the external-link
// interceptor beside it. The mobile layout loads as its own script, which
// the desktop never fetches.
import { lazy, Suspense } from 'react';
import { ExternalLinkInterceptor } from '../editor/ExternalLinkInterceptor';
import { ImageLightbox } from '../editor/ImageLightbox';
import { DesktopApp } from './DesktopApp';
import { useMobileLayout } from './platformFlags';

const MobileApp = lazy(() => import('../mobile/MobileApp').then((module) => ({ default: module.MobileApp })));

export function AppRoot() {
  return (
    <>
      {useMobileLayout ? (
        <Suspense fallback={null}>
          <MobileApp />
        </Suspense>
      ) : (
        <DesktopApp />
      )}
      <ImageLightbox />
      <ExternalLinkInterceptor />
    </>
  );
}
