/*
 * Pairs each embedded model's bytes with their length; the returned pointer refers to the built-in
 * array, not a copy.
 */
#include "framework/segmentation/EmbeddedModels.h"

#include "segmentation_models.h"

namespace fx::net {

ModelBytes LandscapeModel() {
  return {embedded::selfie_segmentation_landscape_tflite,
          embedded::selfie_segmentation_landscape_tflite_size};
}

ModelBytes SquareModel() {
  return {embedded::selfie_segmentation_tflite, embedded::selfie_segmentation_tflite_size};
}

}  // namespace fx::net
