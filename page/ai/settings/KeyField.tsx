// A key input that holds only what is typed; the stored key shows masked as its placeholder.
import { maskSecret } from '../maskSecret';

interface KeyFieldProps {
  label: string;
  name: string;
  typed: string;
  storedKey: string;
  disabled?: boolean;
  onType(value: string): void;
}

export function KeyField({ label, name, typed, storedKey, disabled, onType }: KeyFieldProps) {
  return (
    <label className="settings-field">
      <span>{label}</span>
      <input
        type="password"
        name={name}
        autoComplete="off"
        value={typed}
        disabled={disabled}
        placeholder={storedKey ? maskSecret('api_key', storedKey) : '미설정'}
        onChange={(event) => onType(event.target.value)}
      />
    </label>
  );
}
