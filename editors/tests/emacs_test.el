;;; emacs_test.el --- nibl-mode in Emacs, run by editors/test.sh  -*- lexical-binding: t; -*-

;;; Commentary:

;; Run in batch mode.  It writes what Emacs sees into files beside the
;; cases, and test.sh compares them with the highlight table and with what
;; nibl printed.
;;
;; Environment: NIBL_EDITORS is editors/ of the source tree, NIBL_WORK the
;; directory of the cases, NIBL_TAG names the result files.  NIBL_LISP and
;; NIBL_SITE_START, when set, say where nibl-mode.el and Debian's startup
;; file are, if not in editors/emacs.  NIBL_SETUP
;; says how nibl-mode comes in: "require" loads it, "site-start" loads
;; only Debian's startup file, "cookies" only the autoloads that Emacs
;; makes from the mode's cookies, and "installed" nothing: the Emacs of
;; the system finds it by itself.

;;; Code:

(require 'compile)

(defvar nibl-test-work (file-name-as-directory (getenv "NIBL_WORK")))
(defvar nibl-test-tag (getenv "NIBL_TAG"))
(defvar nibl-test-lisp (or (getenv "NIBL_LISP")
                           (expand-file-name "emacs" (getenv "NIBL_EDITORS")))
  "The directory of nibl-mode.el, or of its compiled file.")
(defvar nibl-test-site-start
  (or (getenv "NIBL_SITE_START")
      (expand-file-name "emacs/50nibl-mode.el" (getenv "NIBL_EDITORS"))))

(defun nibl-test-lines (name)
  "The lines of the file NAME in the work directory, or nil."
  (let ((file (expand-file-name name nibl-test-work)))
    (when (file-exists-p file)
      (with-temp-buffer
        (insert-file-contents file)
        (split-string (buffer-string) "\n" t)))))

(defun nibl-test-write (lines name)
  "Write LINES into the result file of NAME."
  (with-temp-file (expand-file-name (concat name "." nibl-test-tag)
                                    nibl-test-work)
    (dolist (line lines) (insert line "\n"))))

(defun nibl-test-setup ()
  "Bring in nibl-mode as NIBL_SETUP says."
  (pcase (getenv "NIBL_SETUP")
    ("require"
     (push nibl-test-lisp load-path)
     (require 'nibl-mode))
    ("site-start"
     (push nibl-test-lisp load-path)
     (load nibl-test-site-start nil t))
    ("cookies"
     (let* ((dir (expand-file-name "cookies" nibl-test-work))
            (source (expand-file-name "nibl-mode.el" dir))
            (out (expand-file-name "nibl-mode-autoloads.el" dir)))
       (make-directory dir t)
       (copy-file (expand-file-name "nibl-mode.el" nibl-test-lisp) source t)
       (if (fboundp 'loaddefs-generate)
           (loaddefs-generate dir out)
         (require 'autoload)
         (defvar generated-autoload-file)
         (let ((generated-autoload-file out))
           (update-file-autoloads source t out)))
       (push dir load-path)
       (load out nil t)))
    ("installed")
    (setup (error "Unknown NIBL_SETUP %S" setup))))

(defun nibl-test-mode ()
  "The mode of the current buffer, as the detection results name it."
  (pcase major-mode
    ('nibl-mode "nibl")
    ('asm-mode "asm")
    (mode (symbol-name mode))))

(defun nibl-test-visit (name)
  "Visit NAME in the work directory afresh."
  (let ((old (get-file-buffer (expand-file-name name nibl-test-work))))
    (when old (kill-buffer old)))
  (set-buffer (find-file-noselect (expand-file-name name nibl-test-work))))

(defconst nibl-test-categories
  '((font-lock-comment-face . "comment")
    (font-lock-comment-delimiter-face . "comment")
    (nibl-label . "label")
    (nibl-instruction . "instruction")
    (nibl-directive . "directive")
    (nibl-subroutine . "subroutine")
    (nibl-refused . "refused")
    (nibl-function . "function")
    (nibl-number . "number")
    (nibl-location . "location")
    (nibl-operator . "operator")))

(defun nibl-test-category (beg end)
  "The kind of word of every character from BEG to END, joined by \"/\"."
  (let (seen)
    (dotimes (i (- end beg))
      (let* ((face (get-text-property (+ beg i) 'face))
             (face (if (consp face) (car face) face))
             (kind (or (cdr (assq face nibl-test-categories))
                       (if face (format "%s" face) "plain"))))
        (unless (member kind seen) (setq seen (append seen (list kind))))))
    (mapconcat #'identity seen "/")))

(defun nibl-test-highlight ()
  "Check the highlight table against the sample."
  (let ((table (delq nil (mapcar (lambda (line)
                                   (unless (string-prefix-p "#" line) line))
                                 (nibl-test-lines "highlight.txt"))))
        (lnum 0) (from 0) out)
    (when table
      (nibl-test-visit "sample.asm")
      (font-lock-ensure)
      (push (format "%s %s" (nibl-test-mode)
                    (if (eq (car font-lock-defaults) 'nibl-font-lock-keywords)
                        "nibl" "none"))
            out)
      (dolist (entry table)
        (pcase-let* ((`(,line ,text ,_) (split-string entry "\t"))
                     (n (string-to-number line)))
          (unless (= n lnum) (setq lnum n from 0))
          (goto-char (point-min))
          (forward-line (1- lnum))
          (let* ((bol (point))
                 (at (string-match
                      (regexp-quote text)
                      (buffer-substring-no-properties bol (line-end-position))
                      from)))
            (if (not at)
                (push (format "%s\t%s\tmissing" line text) out)
              (setq from (+ at (length text)))
              (push (format "%s\t%s\t%s" line text
                            (nibl-test-category (+ bol at)
                                                (+ bol at (length text))))
                    out)))))
      (nibl-test-write (nreverse out) "highlight"))))

(defun nibl-test-message-text ()
  "The message of the nibl line at point, without its final full stop."
  (let ((line (buffer-substring-no-properties (line-beginning-position)
                                              (line-end-position))))
    (if (string-match ": Line [0-9]+: \\(.*\\)\\.\\'" line)
        (match-string 1 line)
      line)))

(defun nibl-test-entries ()
  "The messages of the compilation buffer, one line each."
  (let (out)
    (goto-char (point-min))
    (condition-case nil
        (while t
          (compilation-next-error 1)
          (let* ((message (get-text-property (point) 'compilation-message))
                 (loc (compilation--message->loc message)))
            (push (format "%d|%s|%s|%s"
                          (if (= (compilation--message->type message) 2) 1 0)
                          (caar (compilation--loc->file-struct loc))
                          (compilation--loc->line loc)
                          (nibl-test-message-text))
                  out)))
      (error nil))
    (nreverse out)))

(defun nibl-test-compilation ()
  "Read each case, a file of nibl's output, in a compilation buffer.
Standard error alone is read with every rule.  Output that holds the
listing too is read with nibl's rule alone: some rules that come with
Emacs take listing lines for error locations, which is why the mode's
`compile-command' sends the listing to /dev/null."
  (dolist (name (nibl-test-lines "qf-cases"))
    (with-current-buffer (get-buffer-create "*nibl-case*")
      (let ((inhibit-read-only t)) (erase-buffer))
      (compilation-mode)
      (unless (string-suffix-p ".err" name)
        (setq-local compilation-error-regexp-alist '(nibl)))
      (setq default-directory nibl-test-work)
      (let ((inhibit-read-only t))
        ;; A real compilation buffer has a first line of its own.
        (insert "nibl\n")
        (insert-file-contents (expand-file-name name nibl-test-work)))
      (nibl-test-write (nibl-test-entries) name))))

(defun nibl-test-compile ()
  "Run `compile' with each case's own `compile-command', then `next-error'."
  (dolist (name (nibl-test-lines "make-cases"))
    (nibl-test-visit name)
    (let* ((command compile-command)
           (buffer (compile command))
           (process (get-buffer-process buffer))
           out)
      (while (process-live-p process) (accept-process-output process 0.1))
      (accept-process-output nil 0.1)
      (setq next-error-last-buffer buffer)
      (condition-case nil
          (progn
            (first-error)
            (while t
              (let ((file (file-relative-name buffer-file-name
                                              nibl-test-work))
                    (line (line-number-at-pos)))
                (with-current-buffer buffer
                  (save-excursion
                    (goto-char compilation-current-error)
                    (push (format "1|%s|%d|%s" file line
                                  (nibl-test-message-text))
                          out))))
              (next-error)))
        (user-error nil))
      (nibl-test-write (nreverse out) (concat name ".make")))))

(defun nibl-test-detect ()
  "Visit each case and say which mode it gets."
  (let (out)
    (dolist (name (nibl-test-lines "detect-cases"))
      (nibl-test-visit name)
      (push (format "%s|%s" name (nibl-test-mode)) out))
    (nibl-test-write (nreverse out) "detect")))

(defun nibl-test-listing ()
  "Run `nibl-listing' on a source whose messages come between listing
lines, with a line typed and not saved, and write down the listing's
window.  The test of an installed layout has no such source."
  (when (file-exists-p (expand-file-name "sub/dir/late.asm" nibl-test-work))
    (nibl-test-visit "sub/dir/late.asm")
    (switch-to-buffer (current-buffer))
    (delete-other-windows)
    (let ((typed (car (nibl-test-lines "listing-case"))))
      (string-match "\\`\\([0-9]+\\) \\(.*\\)\\'" typed)
      (goto-char (point-min))
      (forward-line (1- (string-to-number (match-string 1 typed))))
      (insert (match-string 2 typed) "\n"))
    (nibl-listing)
    (let ((windows (delq (selected-window) (window-list))))
      (unless (= (length windows) 1)
        (error "nibl-listing did not show one window beside the source"))
      (nibl-test-write
       (split-string (with-current-buffer (window-buffer (car windows))
                       (buffer-substring (point-min) (max (point-min) (1- (point-max)))))
                     "\n")
       "listing"))
    (set-buffer-modified-p nil)))

(condition-case err
    (let (loaded)
      (nibl-test-setup)
      (push (format "before %s %s" (featurep 'nibl-mode)
                    (and (assq 'nibl compilation-error-regexp-alist-alist)
                         (memq 'nibl compilation-error-regexp-alist)
                         t))
            loaded)
      (nibl-test-compilation)
      (nibl-test-detect)
      (nibl-test-highlight)
      (nibl-test-compile)
      (nibl-test-listing)
      (push (format "after %s" (featurep 'nibl-mode)) loaded)
      (nibl-test-write (nreverse loaded) "loaded")
      (kill-emacs 0))
  (error
   (nibl-test-write (list (error-message-string err)) "error")
   (kill-emacs 1)))

;;; emacs_test.el ends here
