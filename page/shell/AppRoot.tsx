// The root component: the desktop frame of the window.
export function AppRoot() {
  return (
    <header className="memo-view-header">
      <div className="memo-view-title">Nilk</div>
    </header>
  );
}
