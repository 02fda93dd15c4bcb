// The header of a mobile screen: an optional back button, the title and buttons at the right.
import { ChevronLeft } from 'lucide-react';
import type { CSSProperties, ReactNode } from 'react';

/** The colour that a `.m-tinted` element lays faintly over its background. */
export const tintStyle = (color: string | undefined): CSSProperties | undefined =>
  color ? ({ '--m-tint': color } as CSSProperties) : undefined;

export interface MobileHeaderProps {
  title: ReactNode;
  titleColor?: string;
  /** The folder-tinted style. */
  accent?: boolean;
  onBack?: () => void;
  actions?: ReactNode;
}

export function MobileHeader({ title, titleColor, accent = false, onBack, actions }: MobileHeaderProps) {
  return (
    <header className={`m-header${accent ? ' m-tinted' : ''}`} style={tintStyle(accent ? titleColor : undefined)}>
      {onBack && (
        <button type="button" className="m-icon-button m-back" title="뒤로" onClick={onBack}>
          <ChevronLeft size={22} />
        </button>
      )}
      <h1 className="m-header-title" style={titleColor ? { color: titleColor } : undefined}>
        {title}
      </h1>
      {actions && <div className="m-header-actions">{actions}</div>}
    </header>
  );
}
