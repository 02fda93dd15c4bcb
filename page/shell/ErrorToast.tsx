// The red toast in the bottom right corner that shows the last failure.
import { useErrorToast } from './errorToast';

export function ErrorToast() {
  const text = useErrorToast();
  if (text === null) return null;
  return (
    <div className="task-error-toast" role="alert">
      {text}
    </div>
  );
}
