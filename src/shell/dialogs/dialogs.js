// Native message boxes in place of the page's own. alert shows one and returns
// at once; confirm answers a promise of the user's choice (true for "확인"),
// so callers await it. A confirmation that cannot be shown answers false.
{
  const text = (message) => (message === undefined ? '' : String(message));
  const showMessage = (args) => window.__NILK__.invoke('plugin:dialog|message', args);

  window.alert = (message) => {
    showMessage({ message: text(message), kind: 'info', buttons: 'Ok' }).catch((error) => {
      console.error('[dialog]', error);
    });
  };
  window.confirm = (message) =>
    showMessage({ message: text(message), kind: 'warning', buttons: 'OkCancel' }).then(
      (answer) => answer === true,
      (error) => {
        console.error('[dialog]', error);
        return false;
      },
    );
}
