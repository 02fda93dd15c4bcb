// The page's module: renders the root component into the document.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './document.css';
import { AppRoot } from './shell/AppRoot';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
