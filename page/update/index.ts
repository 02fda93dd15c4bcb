export { UpdatePanel, NO_SERVER_MESSAGE } from './UpdatePanel';
