import { HomeDashboard } from '../../home';
import type { MobileNavigation } from '../MobileApp';
import { MobileHeader } from '../MobileHeader';

export function MobileHomeScreen({ nav }: { nav: MobileNavigation }) {
  return (
    <>
      <MobileHeader title="Nilk Note" />
      <div className="m-scroll m-home">
        <HomeDashboard onOpenItem={nav.openItem} />
      </div>
    </>
  );
}
