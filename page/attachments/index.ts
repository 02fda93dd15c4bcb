// Image attachments in the page: pasted and dropped images stored in the
// vault, their rows and metadata, and their AI descriptions.
export { IMAGE_EXTENSIONS, MAX_IMAGE_WIDTH, RESIZABLE_IMAGE_TYPES, isSupportedImageType } from './imageTypes';
export { normalizeImage, type NormalizedImage } from './normalizeImage';
export {
  attachImageFile,
  attachmentAlt,
  deleteAttachmentIfUnused,
  insertAttachment,
  monthFolder,
  newAttachmentId,
  saveAttachmentFile,
  type AttachmentRecord,
} from './attachments';
export {
  getAttachmentDescriptions,
  getImageDescription,
  imageDescriptionsText,
  replaceImagesWithDescriptions,
  setAttachmentDescription,
} from './descriptions';
