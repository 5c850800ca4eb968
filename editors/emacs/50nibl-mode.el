;;; 50nibl-mode.el --- make nibl-mode autoloaded  -*- lexical-binding: t; -*-

;;; Commentary:

;; Debian's Emacs loads the files of /etc/emacs/site-start.d at startup.
;; This one does what the autoload cookies of nibl-mode.el do, so that the
;; mode itself loads only when a nibl source is opened.  A test of nibl
;; checks both the same way.

;;; Code:

(declare-function nibl-source-p "nibl-mode")

;; The file stays behind when nibl is removed but not purged.
(when (locate-library "nibl-mode")
  (autoload 'nibl-mode "nibl-mode"
    "Major mode for Tetrabit assembly sources of nibl." t)
  (autoload 'nibl-source-p "nibl-mode")
  (add-to-list 'auto-mode-alist '("\\.nibl\\'" . nibl-mode))
  (add-to-list 'magic-mode-alist
               (cons (lambda ()
                       (and buffer-file-name
                            (let ((case-fold-search t))
                              (string-match-p "\\.asm\\'" buffer-file-name))
                            (nibl-source-p)))
                     'nibl-mode))
  (with-eval-after-load 'compile
    (defvar compilation-error-regexp-alist-alist)
    (defvar compilation-error-regexp-alist)
    (add-to-list 'compilation-error-regexp-alist-alist
                 '(nibl "^nibl: \\(.+?\\): Line \\([0-9]+\\): " 1 2))
    (add-to-list 'compilation-error-regexp-alist 'nibl)))

;;; 50nibl-mode.el ends here
